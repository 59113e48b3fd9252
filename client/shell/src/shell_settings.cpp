/*
 * Reads the shell's start-up values from the ini file in one pass and returns them by value.
 * Numbers are passed on as stored, without a range check, and a switch is on for any nonzero
 * number.
 */
#include "shell_settings.h"

#include "ui_base/ini_file.h"

namespace shell {

ShellSettings LoadShellSettings(const std::string& ini_path) {
  vx::ui::CIniFile ini(ini_path.c_str());
  ShellSettings s;
  // The defaults given here equal the struct's own initial values, so a change to one has to be
  // made in both places.
  s.image_count = ini.ReadInt("DISPLAY", "ImageCount", 36);
  s.login_on_start = ini.ReadInt("GENERAL", "LoginOnStart", 0) != 0;
  s.connect_on_start = ini.ReadInt("GENERAL", "ConnectOnStart", 0) != 0;
  s.show_snapshot = ini.ReadInt("GENERAL", "ShowSnapshot", 0) != 0;
  s.show_last_frame = ini.ReadInt("GENERAL", "ShowLastFrame", 1) != 0;
  s.last_frame_time = ini.ReadInt("GENERAL", "LastFrameTime", 180);
  s.buffer_count = ini.ReadInt("GENERAL", "BufferCount", -1);
  s.log_saved_days = ini.ReadInt("GENERAL", "LogSavedDays", -1);
  s.auto_login = ini.ReadInt("LOGININFO", "AutoLogin", 0) != 0;
  s.quit_action = ini.ReadInt("LOGININFO", "QuitAction", 0);
  // The null test guards the assignment, as a std::string cannot be assigned from a null pointer.
  if (const char* u = ini.ReadString("LOGININFO", "UserName", "")) s.user_name = u;
  if (const char* p = ini.ReadString("LOGININFO", "Password", "")) s.protected_password = p;
  s.enable_trans = ini.ReadInt("TRANSSET", "EnableTrans", 0) != 0;
  s.enable_vault_server = ini.ReadInt("VAULTSERVERSET", "EnableVaultServer", 0) != 0;
  return s;
}

}  // namespace shell
