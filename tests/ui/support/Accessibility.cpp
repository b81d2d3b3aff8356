#include "support/Accessibility.h"

// The platform's switch is not public: the platform turns it on when an
// assistive program connects, and Qt's own accessibility tests reach it this way.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace uitest {

namespace {

QPlatformAccessibility* PlatformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

}  // namespace

AccessibilityOn::AccessibilityOn() {
    if (QPlatformAccessibility* accessibility = PlatformAccessibility()) accessibility->setActive(true);
}

AccessibilityOn::~AccessibilityOn() {
    if (QPlatformAccessibility* accessibility = PlatformAccessibility()) accessibility->setActive(false);
}

}  // namespace uitest
