#pragma once

#include <QString>

namespace velto {

// The service's base URL for linking and for a config without `server`: the
// VELTO_DEFAULT_SERVER environment variable when set and not empty, else the
// value the program was built with.
QString defaultServerUrl();

// The default service's address without its scheme ("app.velto.example", or
// "127.0.0.1:8765" for a local service), as shown to people.
QString serviceWebHost();

}  // namespace velto
