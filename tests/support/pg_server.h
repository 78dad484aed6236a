#pragma once
// A PostgreSQL server of the test's own: a cluster in a temporary folder, owned by an unprivileged
// account when the test runs as root (the server refuses root), listening on a free loopback
// port, gone with the object, and killed with the test process if that dies first.
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_port.h"

class TPgServer {
public:
    // The folder of the server's programs, empty when PostgreSQL is not installed.
    static std::string BinDir()
    {
        glob_t found{};
        std::string dir;
        if (glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            dir = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
        globfree(&found);
        return dir;
    }

    // templateDir: an initialised cluster is kept there and copied, so each server starts in a
    // fraction of initdb's time; made on first use, under a lock. durable: the server's own
    // settings, every commit waiting for the disk, as in production; tests do without.
    explicit TPgServer(const std::string& templateDir, bool durable = false) : durable_(durable)
    {
        bin_ = BinDir();
        if (bin_.empty())
            throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres)");
        Account();
        MakeTemplate(templateDir);
        dir_ = (std::filesystem::temp_directory_path() / "gwd-pg.XXXXXX").string();
        if (!mkdtemp(dir_.data()))
            throw std::runtime_error("mkdtemp failed");
        Own(dir_);
        Run({"/bin/cp", "-a", templateDir + "/data", dir_ + "/data"});
        port_ = FreeLoopbackPort();
        try {
            Start();
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~TPgServer() { Stop(); }

    int Port() const { return port_; }
    std::string Connection(const std::string& database) const
    {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " user=gwd dbname=" + database;
    }
    // A new, empty database; its connection string.
    std::string NewDatabase()
    {
        const std::string name = "gwd" + std::to_string(++databases_);
        PGconn* conn = PQconnectdb(Connection("postgres").c_str());
        PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        const std::string error = PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
        if (!ok)
            throw std::runtime_error("CREATE DATABASE failed: " + error);
        return Connection(name);
    }
    std::string Log()
    {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGQUIT);   // the immediate shutdown: nothing to keep
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (drain_.joinable())
            drain_.join();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void Account()
    {
        if (geteuid() != 0)
            return;
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            throw std::runtime_error("running as root and there is no account \"nobody\" to run PostgreSQL as");
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
    }
    void Own(const std::string& path) const
    {
        if (uid_ >= 0 && chown(path.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0)
            throw std::runtime_error("chown " + path + " failed");
    }
    // In the child: the unprivileged account, if we are root.
    void DropPrivileges() const
    {
        if (uid_ < 0)
            return;
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid_)) != 0 || setuid(static_cast<uid_t>(uid_)) != 0)
            _exit(126);
    }
    pid_t Spawn(const std::vector<std::string>& argv, int out) const
    {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            DropPrivileges();
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    }
    void Run(const std::vector<std::string>& argv) const
    {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = Spawn(argv, null);
        close(null);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(argv[0] + " failed");
    }
    void MakeTemplate(const std::string& templateDir)
    {
        std::filesystem::create_directories(templateDir);
        const int lockFd = open((templateDir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        flock(lockFd, LOCK_EX);
        try {
            if (!std::filesystem::exists(templateDir + "/data/PG_VERSION")) {
                std::error_code ignored;
                std::filesystem::remove_all(templateDir + "/data", ignored);
                Own(templateDir);
                Run({bin_ + "/initdb", "-D", templateDir + "/data", "-U", "gwd", "-A", "trust", "-E", "UTF8",
                     "--no-sync", "--locale=C"});
            }
        } catch (...) {
            close(lockFd);
            throw;
        }
        close(lockFd);
    }
    // Starts the server and waits for its word that it accepts connections.
    void Start()
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argv = {bin_ + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k",
                                         dir_, "-c", "listen_addresses=127.0.0.1", "-c", "max_connections=200"};
        // Durability is not what tests look at; speed is what they need.
        if (!durable_)
            argv.insert(argv.end(), {"-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"});
        pid_ = Spawn(argv, pipeFds[1]);
        close(pipeFds[1]);
        drain_ = std::thread([this, fd = pipeFds[0]] {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                log_.append(buffer, static_cast<size_t>(n));
                ready_.notify_all();
            }
            close(fd);
            std::lock_guard lock(mutex_);
            ended_ = true;
            ready_.notify_all();
        });
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, std::chrono::seconds(60), [this] {
                return ended_ || log_.find("ready to accept connections") != std::string::npos;
            }) ||
            ended_)
            throw std::runtime_error("PostgreSQL did not start:\n" + log_);
    }

    const bool durable_;
    std::string bin_;
    std::string dir_;
    int uid_ = -1;
    int gid_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
    int databases_ = 0;
    std::thread drain_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::string log_;     // guarded by mutex_
    bool ended_ = false;  // guarded by mutex_
};
