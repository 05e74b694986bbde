/*
 * Writes a bus configuration into a new temporary directory, starts dbus-daemon on it and waits
 * for the daemon to print its address. The directory, the process and the address then move
 * together into the session object, so the socket's directory stays for as long as the daemon is
 * held.
 */
#include "support/dbus_session.h"

#include <fstream>

#include "support/wait.h"

namespace brelq::test {

Expected<std::unique_ptr<DbusSession>> DbusSession::start(Environment env, Options options) {
    auto dir = TempDir::create("brelq-bus");
    if (!dir)
        return unexpected(dir.error());

    const auto config = dir->path() / "session.conf";
    {
        // The enclosing block closes the stream, and so flushes the text, before the daemon reads
        // the file.
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <keep_umask/>\n"
            << "  <listen>unix:path=" << (dir->path() / "bus").string() << "</listen>\n"
            << "  <auth>EXTERNAL</auth>\n";
        for (const auto& service_dir : options.service_dirs)
            out << "  <servicedir>" << service_dir.string() << "</servicedir>\n";
        out << "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        if (!out)
            return unexpected("cannot write " + config.string());
    }

    // Removed so that the daemon and the services it starts do not inherit the address of another
    // bus.
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    // With --nofork the spawned process is the daemon itself, so the Process handle watches and
    // controls the right one.
    auto process = Process::spawn(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"},
        std::move(env));
    if (!process)
        return unexpected(process.error());

    // The daemon prints its address once it listens.
    std::string address;
    bool ready = wait_until(
        [&] {
            std::string text = process->stdout_text();
            // The newline shows that the address is complete; a partly written line keeps the wait
            // going.
            auto eol = text.find('\n');
            if (eol != std::string::npos) {
                address = text.substr(0, eol);
                return true;
            }
            // An exit also ends the wait, with address still empty, so a daemon that dies at once
            // is reported without using up the 15 seconds.
            return !process->is_running();
        },
        15s);
    if (!ready || address.empty())
        return unexpected("dbus-daemon did not start: " + process->describe());
    return std::unique_ptr<DbusSession>(
        new DbusSession(std::move(*dir), std::move(*process), std::move(address)));
}

}  // namespace brelq::test
