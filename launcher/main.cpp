#include "launcher/host.h"

// The process takes no command line: the arguments are passed on unread.
int main(int argc, char** argv) { return KIVOMain(argc, argv); }
