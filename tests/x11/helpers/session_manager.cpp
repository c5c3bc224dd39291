// A minimal X session manager for the log-off test: it starts one program as its session,
// waits until the trigger file appears, then asks the program to save itself for a shut-down,
// lets it interact, and reports what it answered:
//   exit 0  "ended":     no refusal; the program was told to die and ended
//   exit 3  "cancelled": the program cancelled the shut-down; the manager stays, as a session's
//                        does, until the program ends
//   other               a failure of the test set-up
// Usage: test_session_manager TRIGGER_FILE PROGRAM [ARGUMENTS...]

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Shared state between the SMlib callbacks and the main loop: the callbacks only set flags and
// fill Closing while IceProcessMessages runs, and main acts on them after each poll round.
struct Session {
    SmsConn Client = nullptr;
    bool Registered = false;
    bool Asked = false;
    bool Cancelled = false;
    bool Done = false;
    std::vector<IceConn> Closing; // closed by the client, to be dropped by the main loop
};

Session session;

// Keeps the ID the client already has, or else makes a new one; Registered is one of the
// conditions main checks before it sends the save request.
Status RegisterClient(SmsConn connection, SmPointer, char* previousId) {
    char* id = previousId != nullptr ? previousId : SmsGenerateClientID(connection);
    SmsRegisterClientReply(connection, id);
    session.Registered = true;
    return 1;
}

// Lets every interaction start at once, so the program can ask its user and cancel the shut-down.
void InteractRequest(SmsConn connection, SmPointer, int) {
    SmsInteract(connection);
}

void InteractDone(SmsConn, SmPointer, Bool cancelShutdown) {
    // A cancel sticks: a later InteractDone with False does not clear it.
    session.Cancelled = session.Cancelled || cancelShutdown != 0;
}

// Saves the client asks for itself are ignored; only main's SmsSaveYourself drives the test.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void SaveYourselfPhase2Request(SmsConn connection, SmPointer) {
    // Phase 2 is granted at once, without waiting on other clients.
    SmsSaveYourselfPhase2(connection);
}

void SaveYourselfDone(SmsConn, SmPointer, Bool) {
    // Done is what lets main send either the cancel or the die; the success flag is ignored.
    session.Done = true;
}

// The ICE connection is queued rather than closed here; the main loop removes it from its list and
// closes it after message processing has returned.
void CloseConnection(SmsConn connection, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    session.Closing.push_back(SmsGetIceConnection(connection));
    SmsCleanUp(connection);
    // SmsCleanUp has freed this SmsConn, so Client is cleared and main no longer sends to it.
    if (connection == session.Client)
        session.Client = nullptr;
}

// The property data is discarded; each property and the array are freed here.
void SetProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn connection, SmPointer) {
    // Answers with an empty property list.
    SmsReturnProperties(connection, 0, nullptr);
}

Status NewClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks,
                 char**) {
    // The latest client to connect becomes the one asked to save; the mask turns on every callback
    // assigned below.
    session.Client = connection;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    return 1;
}

// Test machines have no ICE authority entries: every local client is let in.
Bool AllowHost(char*) {
    return True;
}

bool Exists(const char* path) {
    // F_OK checks only that the path exists, not whether it can be read.
    return access(path, F_OK) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TRIGGER_FILE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    // A client that goes away is dropped by the main loop; libICE's default would exit.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = {};
    // AllowHost serves as the host check for the session protocol; any set-up failure exits with
    // 2.
    if (SmsInitialize("qv-test-session", "1.0", NewClient, nullptr, AllowHost, sizeof error,
                      error) == 0) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 2;
    }
    int listenCount = 0;
    IceListenObj* listeners = nullptr;
    if (IceListenForConnections(&listenCount, &listeners, sizeof error, error) == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 2;
    }
    // ICE has its own host check for each listener.
    for (int i = 0; i < listenCount; ++i)
        IceSetHostBasedAuthProc(listeners[i], AllowHost);
    char* address = IceComposeNetworkIdList(listenCount, listeners);
    // The forked child inherits SESSION_MANAGER, so the program connects to these listeners.
    setenv("SESSION_MANAGER", address, 1);

    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        // 127 tells the parent that exec failed.
        _exit(127);
    }
    // The first output line, "pid N", lets the caller find the program's process.
    std::printf("pid %d\n", static_cast<int>(child));
    std::fflush(stdout);

    std::vector<IceConn> connections;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point diedAt{};
    bool toldToDie = false;
    // The whole run is limited to 120 seconds; after that it prints "timed out" and exits with 5.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        std::vector<pollfd> fds;
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn connection : connections)
            fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
        // The count is taken before accepting, because new connections appended below have no
        // entry in fds this round.
        const size_t polled = connections.size();
        poll(fds.data(), fds.size(), 100);
        for (int i = 0; i < listenCount; ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            IceAcceptStatus status;
            IceConn connection = IceAcceptConnection(listeners[i], &status);
            if (connection == nullptr)
                continue;
            IceConnectStatus state = IceConnectPending;
            // Blocks on this connection until its set-up is either accepted or rejected.
            while (state == IceConnectPending) {
                IceProcessMessages(connection, nullptr, nullptr);
                state = IceConnectionStatus(connection);
            }
            if (state == IceConnectAccepted)
                connections.push_back(connection);
            else
                IceCloseConnection(connection);
        }
        for (size_t k = 0; k < polled; ++k) {
            // Connection entries come after the listenCount listener entries in fds.
            if ((fds[listenCount + k].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            if (IceProcessMessages(connections[k], nullptr, nullptr) == IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(connections[k], False);
                IceCloseConnection(connections[k]);
                connections.erase(connections.begin() + static_cast<long>(k));
                // Erasing shifts the later connections, so the rest of this round is skipped; poll
                // reports their data again next round.
                break;
            }
        }
        for (IceConn closing : session.Closing) {
            // Connections closed by the client are taken out of the list before their close, so
            // they are never polled afterwards.
            std::erase(connections, closing);
            IceSetShutdownNegotiation(closing, False);
            IceCloseConnection(closing);
        }
        session.Closing.clear();
        // The save is sent only once: after registration, while a client is connected, and once
        // the trigger file exists.
        if (session.Registered && !session.Asked && session.Client != nullptr && Exists(argv[1])) {
            session.Asked = true;
            // What a desktop's log-off sends: commit the data and save the state, then shut down.
            SmsSaveYourself(session.Client, SmSaveBoth, True, SmInteractStyleAny, False);
        }
        if (session.Done && !toldToDie) {
            // On a cancel, Done is reset so this block runs once per finished save; the manager
            // then keeps running until the program exits.
            if (session.Cancelled) {
                SmsShutdownCancelled(session.Client);
                IceFlush(SmsGetIceConnection(session.Client));
                std::puts("cancelled");
                std::fflush(stdout);
                session.Done = false;
                continue;
            }
            SmsDie(session.Client);
            // Flushed at once, so the die message reaches the program before the loop starts
            // waiting for the child.
            IceFlush(SmsGetIceConnection(session.Client));
            toldToDie = true;
            diedAt = std::chrono::steady_clock::now();
        }
        // WNOHANG keeps the loop from blocking; a program that ends after a cancel gives exit 3.
        if (session.Cancelled && waitpid(child, nullptr, WNOHANG) == child)
            return 3;
        if (toldToDie) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::puts("ended");
                return 0;
            }
            // The program gets 10 seconds after the die message before the run fails with 4.
            if (std::chrono::steady_clock::now() - diedAt > std::chrono::seconds(10)) {
                std::puts("still running after the end of the session");
                return 4;
            }
        }
    }
    std::puts("timed out");
    return 5;
}
