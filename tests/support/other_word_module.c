/* A module of the other word size than the tests' own (built by the other
   ARM target's cross compiler): a file the registry must refuse with the
   loader's reason, though it holds a registration's name. */
const int kivoPlugin_security = 0;
