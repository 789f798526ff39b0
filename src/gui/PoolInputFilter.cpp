#include "gui/PoolInputFilter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdint>

#include "pool/RandomPool.h"

namespace quvo {
namespace {

void FeedKey(const QKeyEvent& key) {
    if (key.isAutoRepeat() || key.modifiers().testFlag(Qt::AltModifier) ||
        key.key() == Qt::Key_Alt) {
        return;
    }
    // The hardware code where the platform has one; the key itself otherwise.
    const uint32_t code =
        key.nativeScanCode() != 0 ? key.nativeScanCode() : static_cast<uint32_t>(key.key());
    const uint32_t bits = static_cast<uint32_t>(key.key()) ^
                          static_cast<uint32_t>(key.modifiers().toInt()) ^
                          static_cast<uint32_t>(key.timestamp() << 16);
    PoolAddKeyEvent(code, bits);
}

void FeedPointer(const QMouseEvent& mouse, QObject* target) {
    // A record without padding, so that only the event's own values are hashed.
    const int64_t record[6] = {
        static_cast<int64_t>(mouse.type()),
        static_cast<int64_t>(mouse.globalPosition().x() * 16),
        static_cast<int64_t>(mouse.globalPosition().y() * 16),
        static_cast<int64_t>(mouse.buttons().toInt()),
        static_cast<int64_t>(mouse.timestamp()),
        static_cast<int64_t>(reinterpret_cast<intptr_t>(target)),
    };
    PoolAddPointerEvent(record, sizeof record);
}

}  // namespace

bool PoolInputFilter::eventFilter(QObject* watched, QEvent* event) {
    // The window sees each input event once; the widgets it goes on to may see it again.
    if (watched->isWindowType()) {
        switch (event->type()) {
            case QEvent::KeyRelease:
                FeedKey(*static_cast<QKeyEvent*>(event));
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                FeedPointer(*static_cast<QMouseEvent*>(event), watched);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quvo
