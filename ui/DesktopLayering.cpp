#include "ui/DesktopLayering.h"

namespace corkwren {

void startDesktopLayering()
{
    // Filled in with the layering timer once note windows exist.
}

} // namespace corkwren
