#include "presentation/camera_manager.h"

#include "common/trace.h"

CameraManager gCameraManager;

// Stand-ins until the presentation issue: no camera file is read.
void CameraManager::Init() { SW_TRACE(2, "Entered CameraManager::Init()"); }
void CameraManager::Restart() { SW_TRACE(2, "Entered CameraManager::Restart()"); }
void CameraManager::Post() { SW_TRACE(2, "Entered CameraManager::Post()"); }
