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

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& executablePath, QObject* parent = nullptr);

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
