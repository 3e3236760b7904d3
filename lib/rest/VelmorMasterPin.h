#pragma once

// The console's master PIN for token requests of type "SystemBackEnd". Part of the program, not
// of its configuration; the local REST API stand-in accepts it.
inline constexpr char VelmorMasterPIN[] = "Vm7#kQ2$xR9!pL4&zT6*nW3@";
