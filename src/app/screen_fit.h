#pragma once

// Windows that fit a small screen: a 1920×1080 laptop at 150 % offers 1280×720 and less once
// the task bar and the title bar have their share. Tabs scroll instead of demanding a height,
// and windows open within the screen's available area.

class QWidget;

namespace deckhort::app {

// Puts a scroll area into `tab` (which must not have a layout yet) and returns the widget to lay
// the tab's contents on: at its natural size where there is room, with scroll bars where not.
QWidget* scrolled_contents(QWidget* tab);

// Shrinks the window to the available area of its screen (the primary one before it is shown)
// and moves it fully into that area.
void fit_into_screen(QWidget* window);

}  // namespace deckhort::app
