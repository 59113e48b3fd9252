// The LocalSet.ini values the shell reads at start-up and on change.
#pragma once

#include <string>

namespace shell {

struct ShellSettings {
  int image_count = 36;
  bool login_on_start = false;
  bool connect_on_start = false;
  bool show_snapshot = false;
  bool show_last_frame = true;
  int last_frame_time = 180;
  int buffer_count = -1;
  int log_saved_days = -1;
  bool auto_login = false;
  int quit_action = 0;
  std::string user_name;          // [LOGININFO] UserName (narrow, as stored)
  std::string protected_password; // [LOGININFO] Password in the protected text form
  bool enable_trans = false;
  bool enable_vault_server = false;
};

ShellSettings LoadShellSettings(const std::string& ini_path);

}  // namespace shell
