#include "updatemanager/responsefile.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos/error.h"
#include "platform/kit/stdiofile.h"

bool WriteResponseFile(const UpdateRequest& request, APIRET* error) {
  errno = 0;
  // Created new: a file of that name that this run did not make (a link
  // planted in the current directory, another run's file) is never
  // overwritten.
  FILE* file = CreateNewStdioFile(RESPONSE_FILE_NAME);
  if (file == nullptr) {
    if (error != nullptr)
      *error = errno == EEXIST ? ERROR_FILE_EXISTS
                               : ErrorFromErrno(errno, RESPONSE_FILE_NAME, ERROR_OPEN_FAILED);
    return false;
  }
  int updateType = 0;
  switch (RequestAction(request)) {
    case REQ_APPLY:
      updateType = 20;
      break;
    case REQ_RESTORE:
      updateType = 21;
      break;
    case REQ_DELETE:
      updateType = 22;
      break;
    default:
      updateType = 0;
      break;
  }
  // Without a source the setup program is told nothing after the "=".
  std::fprintf(file, "* Response file created by VXFIX\n");
  std::fprintf(file, "VXUPDATETYPE = %d\n", updateType);
  std::fprintf(file, "BACKUP = %d\n", (request.Flags & REQ_BACKUP) ? 1 : 0);
  std::fprintf(file, "VXSOURCE = %s\n", request.Source ? request.Source->c_str() : "");
  std::fclose(file);
  return true;
}

std::string ResponseFileCause(APIRET error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
      return "the response file " RESPONSE_FILE_NAME
             " already exists in the current directory and was not made by this run (remove it "
             "when no other run is using it)";
    case ERROR_ACCESS_DENIED:
      return "the response file " RESPONSE_FILE_NAME
             " could not be created in the current directory: access denied";
  }
  return "the response file " RESPONSE_FILE_NAME
         " could not be created in the current directory (error " +
         std::to_string(error) + ")";
}
