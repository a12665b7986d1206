/*
 * Drives a real panel inside a shown window against a small HTTP server on the loopback and checks
 * when the page loads and when the picture replaces it. Server and panel share the test's thread,
 * so both advance only while a QTest wait runs the event loop. The server's counters tell a bare
 * connection from a page request, and its status can change between requests.
 */
#include "app/AdsDialog.h"
#include "app/Explorer.h"
#include "tests/ProcessWatch.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// How long a wait may take before it counts as a hang.
const int kHangMs = static_cast<int>(std::chrono::milliseconds(processwatch::kHangLimit).count());

// An advertisement host on the loopback: counts connections and page requests.
class AdsServer {
public:
    AdsServer()
    {
        // Port 0 lets the system pick a free port, which Host() then reports, so parallel runs do
        // not collide.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several pending connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // A request may arrive in pieces; the shared buffer lives as long as the slot and
                // collects them until the blank line that ends the headers.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    *received += socket->readAll();
                    if (!received->contains("\r\n\r\n"))
                        return;
                    if (received->startsWith("GET /ads/paginor/ads.php "))
                        ++requests;
                    const QByteArray body = status == 200 ? "<html><body><p>PAGE-MARK</p></body></html>"
                                                          : "<html><body>gone</body></html>";
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                                  + "\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the answer is not cut
                    // short.
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    // Read when a request is answered, so a change applies from the next one on.
    int status = 200;
    int requests = 0;
    int connections = 0;
};

struct Panel {
    explicit Panel(const QString& host)
    {
        window.resize(260, 480);
        panel = new CAdsDialog(&window, host);
        panel->setGeometry(5, 5, 245, 460);
        window.show();
    }
    QWidget window;
    CAdsDialog* panel;
};

} // namespace

TEST(AdsDialog, PageLoadsAboutFourSecondsAfterStartAndOnlyOnce)
{
    AdsServer server;
    QElapsedTimer clock;
    clock.start();
    // Declared after the server and so destroyed before it: the panel never outlives its host.
    Panel view(server.Host());
    EXPECT_EQ(view.panel->Endpoint(), "http://" + server.Host() + "/ads/paginor/ads.php");
    EXPECT_FALSE(view.panel->IsPageShown());

    // Not before the first tick; how much later depends on the machine's load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.panel->IsPageShown(); }, kHangMs));
    // The 200 ms below four seconds is the 5% by which a coarse Qt timer may fire early.
    EXPECT_GE(clock.elapsed(), 3800);
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(view.panel->Explorer()->toPlainText().contains("PAGE-MARK"));
    EXPECT_FALSE(view.panel->IsPictureShown());

    // The checks go on every four seconds; the page is not loaded again.
    const int seen = server.connections;
    // Counted from a snapshot, so two further connections must arrive while the request count
    // stays at one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections >= seen + 2; }, kHangMs));
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(view.panel->IsPageShown());
}

TEST(AdsDialog, ErrorPageShowsThePictureAndTheNextReachableCheckLoadsAgain)
{
    AdsServer server;
    server.status = 404;
    Panel view(server.Host());
    // The picture is already up before any check, so the request count is needed to prove that the
    // 404 was really served.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1 && view.panel->IsPictureShown(); }, kHangMs));
    EXPECT_FALSE(view.panel->IsPageShown());

    server.status = 200;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.panel->IsPageShown(); }, kHangMs));
    EXPECT_EQ(server.requests, 2);
    EXPECT_FALSE(view.panel->IsPictureShown());
    EXPECT_TRUE(view.panel->Explorer()->toPlainText().contains("PAGE-MARK"));
}

TEST(AdsDialog, EveryFailedCheckShowsThePictureAndNeverNavigates)
{
    // The probe's destructor closes the port at the end of the block, leaving a number on which
    // nothing listens.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Panel refused(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    // The .invalid domain is reserved and never resolves, so this covers a failing name lookup.
    Panel unresolved(QStringLiteral("no-such-host.invalid"));
    Panel off{QString()};
    EXPECT_TRUE(off.panel->Endpoint().isEmpty());
    for (const Panel* view : {&refused, &unresolved, &off})
        EXPECT_TRUE(view->panel->IsPictureShown());
    // Long enough for the first check at about four seconds, and over before a second one at about
    // eight.
    QTest::qWait(4600);
    for (const Panel* view : {&refused, &unresolved, &off}) {
        EXPECT_EQ(view->panel->Explorer()->NavigationCount(), 0) << view->panel->Endpoint().toStdString();
        EXPECT_FALSE(view->panel->IsPageShown());
        EXPECT_TRUE(view->panel->IsPictureShown()) << view->panel->Endpoint().toStdString();
        // The picture covers the panel, no blank page over it.
        EXPECT_EQ(view->panel->findChild<QLabel*>()->geometry(), view->panel->contentsRect());
    }
}
