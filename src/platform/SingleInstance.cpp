#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qv {
namespace {

constexpr int ConnectTimeoutMs = 2000;

// Socket names may not hold path separators; a hash of the path keeps the name stable and short.
QString NameFromPath(const QString& executablePath) {
    const QByteArray hash =
        QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("quorvalen-") + QString::fromLatin1(hash.left(20));
}

// The account, as the system knows it (a name in the environment can be anything).
QString UserTag() {
#ifdef Q_OS_UNIX
    return QStringLiteral("u") + QString::number(::getuid());
#else
    return QString::fromLatin1(QCryptographicHash::hash(qEnvironmentVariable("USERNAME").toUtf8(),
                                                        QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(8));
#endif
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

QString InstanceFolder() {
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return QDir::tempPath();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir().mkpath(runtime))
        return runtime;
    return QDir::tempPath();
}

SingleInstance::SingleInstance(const QString& executablePath, const QString& folder,
                               QObject* parent)
    : QObject(parent), instanceName_(QDir(folder).filePath(NameFromPath(executablePath) +
                                                           QLatin1Char('-') + UserTag())) {}

QString SingleInstance::LockPath() const {
    return instanceName_ + QStringLiteral(".lock");
}

bool SingleInstance::StartAsFirstInstance() {
    // The lock file decides which copy is first. A lock whose process has died is stale and
    // taken over (the lock file records the process); its age does not count.
    lock_ = std::make_unique<QLockFile>(LockPath());
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            AskFirstCopyToActivate(instanceName_);
            return false;
        }
        // The lock cannot be made at all (no folder to write): run unprotected rather than not.
        return true;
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

// A minimised copy comes back in the normal state, even if it was maximised before.
void BringToFront(QWidget* window) {
    if (window->isMinimized())
        window->setWindowState(Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace qv
