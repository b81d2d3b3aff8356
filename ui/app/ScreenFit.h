#pragma once
// Windows open inside the free area of their screen: one that would be larger is
// made smaller, frame included, so no part of it starts beyond the screen's edge.
class QWidget;

void FitIntoScreen(QWidget* window);
