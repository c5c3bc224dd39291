#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

namespace qv {
namespace {

constexpr int ConnectTimeoutMs = 2000;

// Socket names may not hold path separators; a hash of the path keeps the name stable and short.
QString NameFromPath(const QString& executablePath) {
    const QByteArray hash =
        QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("quorvalen-") + QString::fromLatin1(hash.left(20));
}

bool AskFirstCopyToActivate(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(ConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& executablePath, QObject* parent)
    : QObject(parent), instanceName_(NameFromPath(executablePath)) {}

bool SingleInstance::StartAsFirstInstance() {
    // The lock file decides which copy is first; it is released by the system if the copy dies.
    lock_ =
        std::make_unique<QLockFile>(QDir::temp().filePath(instanceName_ + QStringLiteral(".lock")));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        AskFirstCopyToActivate(instanceName_);
        return false;
    }
    QLocalServer::removeServer(instanceName_);
    // Without the server later starts cannot reach us; the program runs on unprotected.
    if (server_.listen(instanceName_))
        connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return true;
}

void SingleInstance::AcceptConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        emit ActivateRequested();
    }
}

void BringToFront(QWidget* window) {
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace qv
