#pragma once
// Accessibility switched on as an assistive program's arrival switches it on,
// for the window tests: the views then tell of their changes and keep their
// accessible interfaces current.
namespace uitest {

class AccessibilityOn {
public:
    AccessibilityOn();
    ~AccessibilityOn();
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;
};

}  // namespace uitest
