#pragma once
// The key code's share of the clean-up at shutdown.
//
// OpenSSL 3 cleans itself up at exit, before static destructors run, and its old
// global clean-up calls are gone. What is left for us is to give back, while
// OpenSSL still works, what the key code keeps for the process: the loaded token
// modules, which are finalised once the last key, certificate and provider that
// uses them is gone. Release the SSL context, keys, certificates and providers
// first (explicitly, not from a static destructor), then call this.
void CleanupOpenSsl();
