#include "LevelMeter.h"

#include <QPainter>
#include <algorithm>

namespace km7t {

namespace {
constexpr double kFloorDb = -96.0;
// The x of `db` on a bar `width` wide.
int XOf(double db, int width) {
    const double share = (std::clamp(db, kFloorDb, 0.0) - kFloorDb) / -kFloorDb;
    return static_cast<int>(share * (width - 1));
}
}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("回線レベル"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::SetLevel(int centiDbfs, int onDbfs, int offDbfs) {
    if (centiDbfs == m_centiDbfs && onDbfs == m_on && offDbfs == m_off) return;
    m_centiDbfs = centiDbfs;
    m_on = onDbfs;
    m_off = offDbfs;
    setAccessibleDescription(LevelText());
    update();
}

QString LevelMeter::LevelText() const {
    if (m_centiDbfs <= -9600) return QStringLiteral("無音");
    return QStringLiteral("%1 dBFS").arg(m_centiDbfs / 100.0, 0, 'f', 1);
}

QSize LevelMeter::sizeHint() const {
    return {260, fontMetrics().height() + 12};
}

QSize LevelMeter::minimumSizeHint() const {
    return {160, fontMetrics().height() + 12};
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString text = LevelText();
    const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("-100.0 dBFS")) + 8;
    const int barWidth = std::max(width() - textWidth, 20);
    const QRect bar(0, 3, barWidth, height() - 6);
    p.fillRect(bar, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bar.adjusted(0, 0, -1, -1));

    // Above the on threshold the line counts as speech, below the off
    // threshold as noise: the bar says which side the line is on.
    const double db = m_centiDbfs / 100.0;
    const QColor fill = db >= m_on   ? QColor(0x2e, 0xa0, 0x43)
                        : db < m_off ? QColor(0x90, 0x90, 0x90)
                                     : QColor(0xe0, 0xa0, 0x20);
    const int x = XOf(db, bar.width());
    if (m_centiDbfs > -9600)
        p.fillRect(QRect(bar.left() + 1, bar.top() + 1, x, bar.height() - 2), fill);

    const auto mark = [&](int thresholdDb, const QColor& color) {
        const int mx = bar.left() + XOf(thresholdDb, bar.width());
        p.setPen(QPen(color, 2));
        p.drawLine(mx, 0, mx, height());
    };
    mark(m_off, QColor(0x20, 0x60, 0xd0));
    mark(m_on, QColor(0xd0, 0x20, 0x20));

    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(barWidth + 6, 0, textWidth - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text);
}

}  // namespace km7t
