#include "platform/Platform.h"

namespace pelidor::platform {

namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& CurrentPlatform() { return g_current != nullptr ? *g_current : NativePlatform(); }

void SetCurrentPlatform(Platform* platform) { g_current = platform; }

}  // namespace pelidor::platform
