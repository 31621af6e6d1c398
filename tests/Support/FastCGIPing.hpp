// Asks a PHP-FPM pool for its ping page (the pool's ping.path) over its Unix
// socket, as a web server would. Answers the body of the reply, or nothing
// when no reply came within 10 s (no server, a refused connection, a hang).
#pragma once

#include <filesystem>
#include <string>

namespace vessora {

std::string fastCGIPing(const std::filesystem::path& socket, const std::string& path);

} // namespace vessora
