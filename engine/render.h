// Render: the gamma effects and fades. (Stand-in until the video-manager issue.)
#pragma once

class Render {
 public:
  void Init();
  void Restart();
  void Post();
};

extern Render gRender;
