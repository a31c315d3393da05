#pragma once
// Pages the capture buffer on the text screen.
void BufferViewer();
