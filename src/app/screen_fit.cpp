/*
 * Keeps windows usable on small screens. scrolled_contents wraps a tab's contents in a frameless,
 * resizable scroll area. fit_into_screen shrinks a window to its screen's available area, with
 * fixed room for the frame, and then moves it inside that area.
 */
#include "app/screen_fit.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace deckhort::app {

namespace {

// Room the window system takes around a window's contents: title bar and borders.
constexpr int FRAME_WIDTH = 16;
constexpr int FRAME_HEIGHT = 40;

}  // namespace

QWidget* scrolled_contents(QWidget* tab) {
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(tab);
  scroll->setObjectName("tab_scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* contents = new QWidget(scroll);
  contents->setObjectName("tab_contents");
  scroll->setWidget(contents);
  layout->addWidget(scroll);
  return contents;
}

void fit_into_screen(QWidget* window) {
  QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Example: area 1280×680, window 1400×900. Width becomes 1264 and height 640, and the resize
  // below never goes under the minimum size.
  const int width = std::min(window->width(), area.width() - FRAME_WIDTH);
  const int height = std::min(window->height(), area.height() - FRAME_HEIGHT);
  window->resize(std::max(width, window->minimumWidth()), std::max(height, window->minimumHeight()));
  const int x =
      std::clamp(window->x(), area.left(), std::max(area.left(), area.right() - window->width() - FRAME_WIDTH));
  const int y =
      std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() - window->height() - FRAME_HEIGHT));
  window->move(x, y);
}

}  // namespace deckhort::app
