#pragma once
// The advertisement panel at the right of the main window: every four
// seconds a short-lived thread tests whether the advertisement host can be
// reached; the first time it can, the page is loaded once. A built-in
// picture stands in while no page is shown: before the first load, while
// the host cannot be reached, and after a failed load.

#include <QFrame>
#include <QTimer>

#include <atomic>
#include <memory>

class CExplorer;
class QLabel;

class CAdsDialog : public QFrame {
    Q_OBJECT
public:
    // adsHost is "host" or "host:port" (80 when none); empty turns the checks off.
    CAdsDialog(QWidget* parent, const QString& adsHost);
    ~CAdsDialog() override;

    QString Endpoint() const;           // "http://" host "/ads/paginor/ads.php"
    bool IsPageShown() const { return shown; }
    bool IsPictureShown() const;
    CExplorer* Explorer() const { return explorer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTimer();
    void OnNavigateComplete();
    void OnNavigateError();
    void StartCheck();

    CExplorer* explorer;
    QLabel* picture;
    QTimer timer;
    QString host;
    quint16 port = 80;
    bool shown = false;
    bool error = false;
    // Shared with the check threads, so that a late answer never reaches a gone panel.
    std::shared_ptr<std::atomic<bool>> connected;
};
