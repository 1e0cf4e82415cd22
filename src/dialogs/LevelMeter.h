#pragma once
// The device page's level meter: the line's level as a bar from -96 dBFS to
// 0 dBFS, with a mark at the voice detector's on threshold and one at its
// off threshold, and the level as a number.
#include <QWidget>

namespace km7t {

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    // Hundredths of dBFS; thresholds in dBFS.
    void SetLevel(int centiDbfs, int onDbfs, int offDbfs);
    int level() const { return m_centiDbfs; }
    int onMark() const { return m_on; }
    int offMark() const { return m_off; }
    // The text shown beside the bar ("-35.5 dBFS", "無音").
    QString LevelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_centiDbfs = -9600;
    int m_on = 0;
    int m_off = 0;
};

}  // namespace km7t
