#pragma once
// One copy of the program per executable and user: a second start of the same executable by the
// same user asks the first copy to come to the front and ends. The name is derived from the
// executable's full path, so copies in different folders run side by side, and other accounts on
// the machine start their own copies.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace qv {

// Where the copies of one user's session meet: the user's runtime folder, which nobody else may
// write and which the session clears at log-off. Without one, the shared temporary folder, with
// the user's name in the file names, so that one account's leftover never stands in another's
// way. Reads the environment: the program's main asks once.
[[nodiscard]] QString InstanceFolder();

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live (InstanceFolder).
    SingleInstance(const QString& executablePath, const QString& folder, QObject* parent = nullptr);

    // True for the first copy, which then listens for later starts; false when another copy
    // runs, after it has been asked to come to the front.
    [[nodiscard]] bool StartAsFirstInstance();

    // The full path of the socket; the lock file is beside it.
    [[nodiscard]] const QString& InstanceName() const { return instanceName_; }
    [[nodiscard]] QString LockPath() const;

signals:
    // A later start asked this copy to come to the front.
    void ActivateRequested();

private:
    void AcceptConnections();

    QString instanceName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Brings a window to the front, restored to the normal state if it was minimised.
void BringToFront(class QWidget* window);

} // namespace qv
