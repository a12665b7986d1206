#pragma once
// The page view of the advertisement panel: one "Navigate" operation that
// fetches an address over plain HTTP and shows the page, or reports an error.

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

class QNetworkReply;

class CExplorer : public QTextBrowser {
    Q_OBJECT
public:
    explicit CExplorer(QWidget* parent = nullptr);
    ~CExplorer() override;

    void Navigate(const QUrl& address);     // a running navigation is dropped
    int NavigationCount() const { return navigations; }

signals:
    void NavigateComplete();
    void DocumentComplete();
    void NavigateError(int httpStatus);     // 0 when no answer came

private:
    void OnFinished(QNetworkReply* reply);

    QNetworkAccessManager network;
    QPointer<QNetworkReply> pending;
    int navigations = 0;
};
