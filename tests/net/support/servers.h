// The real servers the network tests and benchmarks talk to, each started
// on a free port of 127.0.0.1 in a folder of the caller's (configuration,
// content, logs), awaited by a successful connect and stopped by its own
// process id when the object goes away.
#pragma once

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "peer_process.h"

namespace test_support {

// The folder of the test's helper scripts (set by CMake).
inline std::string SupportDir() { return NET_TEST_SUPPORT_DIR; }

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

class Server {
 public:
  virtual ~Server() = default;
  int port() const { return port_; }
  const std::string& log() const { return log_; }
  void Stop() { process_.Stop(); }

 protected:
  // Starts argv with the port already chosen; false when it never listens.
  bool Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return process_.Start(argv, env, log_) && process_.WaitForPort(port_);
  }
  Server(const std::string& dir, const std::string& name) : dir_(dir), log_(dir + "/" + name + ".log") {
    port_ = FreePort();
  }
  std::string dir_;
  std::string log_;
  int port_;
  ChildProcess process_;
};

// Python's http.server over root: HTTP/1.0 answers with Content-Length.
class PythonHttpServer : public Server {
 public:
  PythonHttpServer(const std::string& dir, const std::string& root) : Server(dir, "http_server"), root_(root) {}
  bool Start() {
    return Launch({kPython, "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1", "--directory", root_});
  }

 private:
  std::string root_;
};

// nginx in the foreground, one process, serving root; files under /ssi/ go
// through server-side includes and so come chunked.
class NginxServer : public Server {
 public:
  NginxServer(const std::string& dir, const std::string& root) : Server(dir, "nginx"), root_(root) {}
  bool Start() {
    const std::string conf = dir_ + "/nginx.conf";
    std::string text =
        "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log stderr;\npid " + dir_ +
        "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
        "  keepalive_requests 100000;\n"
        "  client_body_temp_path " + dir_ + "/body;\n  proxy_temp_path " + dir_ + "/proxy;\n"
        "  fastcgi_temp_path " + dir_ + "/fastcgi;\n  uwsgi_temp_path " + dir_ + "/uwsgi;\n"
        "  scgi_temp_path " + dir_ + "/scgi;\n  types { text/html html; text/plain txt; }\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + root_ + ";\n"
        "    location /ssi/ { ssi on; }\n  }\n}\n";
    if (!WriteFile(conf, text)) return false;
    return Launch({"/usr/sbin/nginx", "-p", dir_, "-c", conf, "-e", "stderr"});
  }

 private:
  std::string root_;
};

// tinyproxy in the foreground, asking for Basic credentials.
class TinyproxyServer : public Server {
 public:
  TinyproxyServer(const std::string& dir, const std::string& user, const std::string& password)
      : Server(dir, "tinyproxy"), user_(user), password_(password) {}
  bool Start() {
    const std::string conf = dir_ + "/tinyproxy.conf";
    std::string text = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n" +
                       "BasicAuth " + user_ + " " + password_ + "\nLogLevel Info\n";
    if (!WriteFile(conf, text)) return false;
    return Launch({"/usr/bin/tinyproxy", "-d", "-c", conf});
  }

 private:
  std::string user_, password_;
};

// vsftpd in the foreground, anonymous login with uploads into root/up (made
// world-writable), active mode only, times in UTC.
class VsftpdServer : public Server {
 public:
  VsftpdServer(const std::string& dir, const std::string& root) : Server(dir, "vsftpd"), root_(root) {}
  bool Start() {
    const std::string conf = dir_ + "/vsftpd.conf";
    mkdir((root_ + "/up").c_str(), 0777);
    chmod((root_ + "/up").c_str(), 0777);
    std::string text = "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                       "\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
                       "anonymous_enable=YES\nlocal_enable=NO\nanon_root=" + root_ +
                       "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                       "anon_world_readable_only=NO\npasv_enable=NO\nport_enable=YES\n"
                       "connect_from_port_20=NO\nxferlog_enable=NO\nsecure_chroot_dir=" + dir_ + "\n";
    if (!WriteFile(conf, text)) return false;
    return Launch({"/usr/sbin/vsftpd", conf}, {"TZ=UTC"});
  }

 private:
  std::string root_;
};

// pyftpdlib's own server over root, anonymous with write access.
class PyftpdlibServer : public Server {
 public:
  PyftpdlibServer(const std::string& dir, const std::string& root) : Server(dir, "pyftpdlib"), root_(root) {}
  bool Start() {
    return Launch({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-w", "-d", root_},
                  {"TZ=UTC"});
  }

 private:
  std::string root_;
};

// scripted_http_server.py over the response files in folder.
class ScriptedHttpServer : public Server {
 public:
  ScriptedHttpServer(const std::string& dir, const std::string& folder)
      : Server(dir, "scripted_http"), folder_(folder) {}
  bool Start() { return Launch({kPython, SupportDir() + "/scripted_http_server.py", std::to_string(port_), folder_}); }

 private:
  std::string folder_;
};

// scripted_ftp_server.py playing script (a JSON file); commands go to
// commandLog.
class ScriptedFtpServer : public Server {
 public:
  ScriptedFtpServer(const std::string& dir, const std::string& script, const std::string& commandLog)
      : Server(dir, "scripted_ftp"), script_(script), commandLog_(commandLog) {}
  bool Start() {
    return Launch({kPython, SupportDir() + "/scripted_ftp_server.py", std::to_string(port_), script_, commandLog_});
  }

 private:
  std::string script_, commandLog_;
};

}  // namespace test_support
