// A test seam on the headless device: an observer called after every present,
// with the device whose back buffer was just presented. Developer tools (the
// front-end harness) use it to pace a manual clock and take pictures of frames;
// the program never installs one.
#pragma once
#include <functional>

namespace gfx {

class Device;

using PresentObserver = std::function<void(Device& device)>;
// Empty removes it.
void SetPresentObserver(PresentObserver observer);

}  // namespace gfx
