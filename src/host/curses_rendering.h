// Drawing the PC's screen on the terminal with ncursesw: text as CP437 glyphs in the PC's
// colours, graphics as braille dots with the labels drawn into the bitmap as real characters.
// Runs on the current curses screen, which the terminal front end sets up.
#pragma once

namespace host {

// How many colours the terminal has for the PC's sixteen foregrounds and eight backgrounds.
enum class ColourDepth { None, Eight, Sixteen };

class CursesRenderer {
 public:
  // Once the terminal is set up: whether it shows Unicode (else ASCII look-alikes), and its
  // colour pairs, made here.
  void SetUp(bool utf8);
  // Draws the whole screen afresh: text, graphics, or a request for a larger terminal.
  void Draw();

 private:
  void RenderTooSmall();
  void RenderText();
  void RenderGraphics();
  void ShowCursor(bool visible);

  bool utf8_ = false;
  ColourDepth colours_ = ColourDepth::None;
  int cursorShown_ = -1;
};

}  // namespace host
