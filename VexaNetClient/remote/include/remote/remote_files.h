// A server's remote file operations. On a server logged in directly each builds its object on a
// connection of its own; on a server attached to a listening service (owned by a shared_ptr)
// the device is asked to connect back (0x8017) for each open of the object, the first and any
// on another name, and the object uses that connection.
#pragma once

#include <memory>

#include "remote/download.h"
#include "remote/play_file.h"

namespace vx {

class CNetServer;

RemoteEndpoint EndpointOf(const CNetServer& server);

// Each gives 0 with *out set to the opened (and, for downloads and the JPEG view, started)
// object, or the code of its open or start. handle is what the object's callbacks show.
int PlayFileByName(CNetServer& server, const char* name, bool show, WindowId window, void* handle,
                   std::unique_ptr<CPlayServerFile>* out);
int DownloadByName(CNetServer& server, const char* name, const char* local_path, int type,
                   RecordCallback callback, std::uintptr_t user, void* handle,
                   std::unique_ptr<CDownloadRecFile>* out);
int PlayJpgFile(CNetServer& server, const char* name, WindowId window,
                std::unique_ptr<CPlayServerJpg>* out);
int DownloadJpgFile(CNetServer& server, const char* name, const char* local_path,
                    std::unique_ptr<CDownloadJpgFile>* out);
// The data sources for a relayed client, made and not opened (their open reaches the device).
int OpenRemoteRecFile(CNetServer& server, const char* name, std::unique_ptr<CServerRecData>* out);
int OpenRemoteJpgFile(CNetServer& server, const char* name, std::unique_ptr<CServerJpgData>* out);

// A login of its own for an object made by host name: 0 with *out, or the login's code.
int LoginForFiles(const char* host, u16 port, const char* user, const char* password,
                  std::shared_ptr<CNetServer>* out, const EngineProfile* profile = nullptr);

}  // namespace vx
