#pragma once

namespace corkwren {

// Starts keeping registered note windows on the desktop layer: above the desktop, below other programs.
void startDesktopLayering();

} // namespace corkwren
