// Base types, return codes and flag values of the Control Program, as the
// kit's programs use them.  Only the subset the kit relies on is declared;
// every numeric value is the one the programs depend on.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef ULONG BOOL32;
typedef int BOOL;
typedef void VOID;
typedef void* PVOID;
typedef PVOID* PPVOID;
typedef ULONG* PULONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef char* PSZ;
typedef const char* PCSZ;
typedef char* PCHAR;
typedef ULONG APIRET;
typedef uintptr_t ULONG_PTR;  // pointer-sized parameter (64-bit build)

typedef ULONG HFILE;
typedef HFILE* PHFILE;
typedef ULONG HDIR;
typedef HDIR* PHDIR;
typedef ULONG TID;
typedef TID* PTID;
typedef ULONG PID;
typedef PID* PPID;
typedef ULONG HQUEUE;
typedef HQUEUE* PHQUEUE;
typedef ULONG HMODULE;
typedef HMODULE* PHMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE 0UL

// Return codes.
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_ACCESS 12
#define ERROR_INVALID_DATA 13
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_SHARING_VIOLATION 32
#define ERROR_FILE_EXISTS 80
#define ERROR_CANNOT_MAKE 82
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_BAD_PATHNAME 161
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_INVALID_THREADID 309
#define ERROR_QUE_DUPLICATE 332
#define ERROR_QUE_NO_MEMORY 334
#define ERROR_QUE_INVALID_NAME 335
#define ERROR_QUE_INVALID_HANDLE 337
#define ERROR_QUE_EMPTY 342
#define ERROR_QUE_NAME_NOT_EXIST 343
#define ERROR_SMG_START_IN_BACKGROUND 457
#define ERROR_INVALID_ADDRESS 487

// Maximum lengths.
#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256
