// Proxy natives: the SOCKS proxy of outgoing channels and the proxies the
// HTTP client detected.
#pragma once

struct Mmachine;

int SCdefineproxy(Mmachine* m);               // fun [S S S] I
int SCdefinesocks(Mmachine* m);               // fun [S S] I
int SCdefinesocksVersion(Mmachine* m);        // fun [S] I
int SCdefinesocksAuthentication(Mmachine* m); // fun [S] I
int SCautodetectproxy(Mmachine* m);           // fun [] [S S S]
