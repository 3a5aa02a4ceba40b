// The network layer's start and limits.
#pragma once

extern int maxsock;    // socket capacity limit
extern int MAXSOCKSE;  // connection limit of the primary machine

// Starts the network layer before the main machine is made; 0 on success.
int SCKinit();
