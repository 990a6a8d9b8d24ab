#pragma once

// Installs the network folder's maker of the connection classes the kit's services ask for
// through sdk/interfaces/network.h: the client description and state, requests, the
// connection, the reset controller and the cell network type. The makers whose classes do not
// exist yet answer null (a number: 0) and report it.

// Installs the provider (replacing any other); any thread.
void KVTInstallNetworkProvider();
