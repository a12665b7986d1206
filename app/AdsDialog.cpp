/*
 * Shows one of two stacked children, a built-in picture or a page view, depending on whether a
 * host answers. OnTimer reads the answer of an earlier check from a shared atomic flag, starts the
 * next check on a detached thread, and navigates when the host was reachable and no page is shown.
 * The page view's signals then swap the two children: success raises the page, failure brings the
 * picture back and lets a later tick try again. The widgets are touched on the panel's own thread;
 * the check threads write nothing but the flag.
 */
#include "app/AdsDialog.h"

#include "app/Artwork.h"
#include "app/Explorer.h"

#include <QLabel>
#include <QResizeEvent>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kEndpointPath = "/ads/paginor/ads.php";
const int kFirstTickMs = 100;
const int kTickMs = 4000;
// Shorter than a tick, so a check held up by one silent address has its answer stored before the
// next tick reads it.
const int kConnectTimeoutMs = 3000;

// A forced connection attempt: true when a TCP connection to host:port opens in time.
bool CanConnect(const std::string& host, quint16 port, int timeoutMs)
{
    // AF_UNSPEC asks for IPv4 and IPv6 addresses alike; the loop below tries them in turn until
    // one connects. The time limit applies to each address by itself and not to the name lookup,
    // which blocks, so this belongs on a thread that may wait.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool reached = false;
    for (addrinfo* address = found; address && !reached; address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address->ai_protocol);
        if (fd < 0)
            continue;
        int result = connect(fd, address->ai_addr, address->ai_addrlen);
        // A non-blocking connect normally returns at once with EINPROGRESS. On a time-out result
        // keeps its -1, and the address counts as not reached.
        if (result != 0 && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, timeoutMs) == 1) {
                // poll also reports the socket ready when the connection was refused, so SO_ERROR
                // has to tell success (0) from failure.
                int socketError = 0;
                socklen_t length = sizeof socketError;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
                result = socketError == 0 ? 0 : -1;
            }
        }
        reached = result == 0;
        close(fd);
    }
    freeaddrinfo(found);
    return reached;
}

} // namespace

CAdsDialog::CAdsDialog(QWidget* parent, const QString& adsHost)
    : QFrame(parent)
    , explorer(new CExplorer(this))
    , picture(new QLabel(this))
    , connected(std::make_shared<std::atomic<bool>>(false))
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);

    picture->setPixmap(SkinPicture(197));
    picture->setAlignment(Qt::AlignCenter);
    picture->setAutoFillBackground(true);
    picture->setPalette(white);

    // "host" or "host:port"; a port that does not parse leaves 80.
    const QUrl parsed = QUrl::fromUserInput(QStringLiteral("http://") + adsHost.trimmed());
    // An empty host is the "off" state: the timer is not started and Endpoint returns an empty
    // string. For "host:8080" the parsed parts are "host" and 8080.
    if (!adsHost.trimmed().isEmpty() && parsed.isValid() && !parsed.host().isEmpty()) {
        host = parsed.host();
        port = static_cast<quint16>(parsed.port(80));
    }

    // The picture shows until a page has loaded: a check that fails (a name
    // that does not resolve, a refused connection, a time-out) never leaves
    // the panel blank.
    picture->setGeometry(contentsRect());
    explorer->setGeometry(contentsRect());
    explorer->hide();

    // Both signals lead to the same slot, which may run twice for one page; the second run changes
    // nothing.
    connect(explorer, &CExplorer::NavigateComplete, this, &CAdsDialog::OnNavigateComplete);
    connect(explorer, &CExplorer::DocumentComplete, this, &CAdsDialog::OnNavigateComplete);
    connect(explorer, &CExplorer::NavigateError, this, &CAdsDialog::OnNavigateError);
    connect(&timer, &QTimer::timeout, this, &CAdsDialog::OnTimer);
    if (!host.isEmpty())
        timer.start(kFirstTickMs);
}

CAdsDialog::~CAdsDialog()
{
    // Running check threads are not waited for. They hold their own reference to the flag, which
    // lives on until the last of them ends.
    timer.stop();
}

QString CAdsDialog::Endpoint() const
{
    if (host.isEmpty())
        return {};
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(host);
    // 80 is the default port of http and stays out of the address.
    if (port != 80)
        address.setPort(port);
    address.setPath(QLatin1String(kEndpointPath));
    return address.toString();
}

bool CAdsDialog::IsPictureShown() const
{
    // The page view lies over the picture whenever it is not hidden.
    return explorer->isHidden() && picture->isVisibleTo(this);
}

void CAdsDialog::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    explorer->setGeometry(contentsRect());
    picture->setGeometry(contentsRect());
}

void CAdsDialog::StartCheck()
{
    // The lambda captures copies of the host and port and a share of the flag, not this, so the
    // thread does not depend on the panel's lifetime.
    std::thread([answer = connected, hostName = host.toStdString(), port = port] {
        answer->store(CanConnect(hostName, port, kConnectTimeoutMs));
    }).detach();
}

void CAdsDialog::OnTimer()
{
    // The answer of the previous check counts; a new one starts for the next tick.
    const bool reachable = connected->load();
    // The first tick, after 100 ms, finds the flag still false and merely starts a check; the
    // earliest page load comes with the second tick, about 4 seconds later. Checks go on after a
    // page is shown, but shown keeps it from being loaded again.
    StartCheck();
    if (!shown && reachable) {
        // Clears the mark of an earlier failure; otherwise OnNavigateComplete would return early
        // and the new page would stay hidden.
        error = false;
        explorer->Navigate(QUrl(Endpoint()));
    }
    timer.start(kTickMs);
}

void CAdsDialog::OnNavigateComplete()
{
    if (error)
        return;
    picture->hide();
    explorer->show();
    // The picture was created after the page view and so lies above it by default; raise puts the
    // page on top.
    explorer->raise();
    shown = true;
}

void CAdsDialog::OnNavigateError()
{
    // With shown false again, the next tick that finds the host reachable navigates anew.
    shown = false;
    error = true;
    explorer->hide();
    picture->setGeometry(contentsRect());
    picture->show();
}
