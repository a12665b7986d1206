/*
 * Fetches one page at a time into a text browser. Navigate replaces the request under way, and
 * OnFinished either shows the body and emits the two completion signals or emits NavigateError.
 */
#include "app/Explorer.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const int kTransferTimeoutMs = 15000;

} // namespace

CExplorer::CExplorer(QWidget* parent)
    : QTextBrowser(parent)
{
    setOpenExternalLinks(true);
    setFrameShape(QFrame::NoFrame);
}

CExplorer::~CExplorer()
{
    if (pending) {
        // abort makes the reply emit finished; disconnecting first keeps OnFinished from running
        // on an object being destroyed.
        pending->disconnect(this);
        pending->abort();
    }
}

void CExplorer::Navigate(const QUrl& address)
{
    if (pending) {
        pending->disconnect(this);
        pending->abort();
        pending->deleteLater();
    }
    ++navigations;
    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network.get(request);
    pending = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnFinished(reply); });
}

void CExplorer::OnFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // A reply that is no longer the current one must not overwrite the newer page.
    if (reply != pending)
        return;
    pending = nullptr;
    // Without an HTTP answer the attribute is empty and toInt gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        emit NavigateError(status);
        return;
    }
    setHtml(QString::fromUtf8(reply->readAll()));
    emit NavigateComplete();
    emit DocumentComplete();
}
