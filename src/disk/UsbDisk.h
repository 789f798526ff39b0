#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CodePageText.h"
#include "protocol/VolumePassword.h"

// Finding the one USB stick of a run and naming it: its drive letter (the share volume), its
// physical disk (number and the two path forms), its size, and its identity (serial number
// and the Device ID derived from it). Also the password text the volume engine receives,
// which ties an encrypt area to the serial of the stick it was made on.
//
// Runs on the UI thread. The format worker only reads the letter and the disk path after the
// UI thread has cached them.
namespace quvo {

class RawHandle;

// Process-wide values, set once and kept until the process ends.
extern char g_usbDiskLetter;     // the chosen stick's letter; 0 until one was found
extern bool g_isUsbHardDisk;     // a USB hard disk (drive type fixed) was found or chosen
extern std::string g_usbSerial;  // serial number text of the stick, UTF-8, may be empty
extern std::string g_deviceId;   // Device ID text: key material of the settings block

// A device instance handle: non-zero names a device found by GetDeviceInstanceId.
using DEVINST = uint32_t;

// Room for an instance id, as the instance-id query allows.
constexpr size_t MAX_DEVICE_ID_LEN = 1024;

// True when the program's own file lies on a USB device or when that cannot be told; false
// only when the bus is known and is not USB.
bool IsRunFromUSBDisk();

// The stick's letter, or 0 when there is none or the user cancelled the choice between
// several. Once a letter is found it is the answer for the rest of the process.
char GetUSBDiskLetter();

// Physical disk number of the letter's volume, or -1. Successful lookups are cached for the
// process, with the disk's identity; failures are not.
int GetDiskNumber(char letter);
// Whether `disk`, opened by the path of `letter`, is the disk the letter was first resolved
// to; false with ENODEV when another disk took its node.
bool IsResolvedDisk(char letter, const RawHandle& disk);
// The disk paths "\\.\PhysicalDrive<n>" (raw sector I/O) and
// "\Device\Harddisk<n>\Partition0" (the volume engine and the service); empty when the disk
// number is unknown, or (ENODEV) when another disk now sits where the letter's disk was.
std::string GetUSBDDiskPath(char letter);
std::string GetUSBDDiskPathForDriver(char letter);

// Byte size of the letter's disk and, when asked, its bytes per sector.
bool GetDiskTotalSize(char letter, uint64_t& size, uint32_t* bytesPerSector = nullptr);

// Finds the device of `diskNumber` among the interfaces of the class that `driveType` and
// the NT device name select, and writes its instance id (at most MAX_DEVICE_ID_LEN - 1
// characters) to `instanceId`, which is left untouched otherwise. 0 when not found.
DEVINST GetDeviceInstanceId(int diskNumber, int driveType, const std::string& ntDeviceName,
                            std::string& instanceId);
// The serial part of an instance id such as "USBSTOR\DISK&VEN_X&PROD_Y\0123ABCD&0": the text
// between the last '\' and the last '&'; empty when there is no '&' or that part holds one.
std::string SerialFromInstanceId(const std::string& instanceId);
// The stick's serial number text, empty when it cannot be had.
std::string GetUSBDiskSerial(char letter);

// Upper-case MD5 hex digits of the serial followed by the build's six-digit suffix: 38
// characters.
std::string MakeDeviceId(const std::string& serial);
// Makes `serial` the stick's serial for the rest of the run: g_usbSerial, and g_deviceId (the
// settings key) made from it.
void UseSerial(const std::string& serial);
// The serials an open tries for a stick that reports `serial`: that one, then its upper-case
// form when that differs. Windows hands out device ids in upper case, so a stick made there
// may be keyed with the upper-case form of what this system reads.
std::vector<std::string> OpenSerials(const std::string& serial);

// The engine's password text: the MD5 hex digits of the typed password (UTF-8 text) as
// `encoding` gives it in bytes 0-31, then at most 32 characters of g_usbSerial; the length is
// 32 plus those. The record is zeroed first; temporaries are wiped. False, with the record
// all zero, when the encoding lacks a character of the password (or MD5 fails).
bool BuildVolumePassword(VolumePassword& password, const std::string& typedPassword,
                         TextEncoding encoding);
// The same for a stick whose serial is `serial`.
bool BuildVolumePassword(VolumePassword& password, const std::string& typedPassword,
                         TextEncoding encoding, const std::string& serial);

// Size of the program's copy on a share: its own file, the portable form's libraries, the
// launcher and desktop entry (ProgramFiles.h); the low 32 bits, 0 when it cannot be read.
uint64_t GetCurrentAppFileSize();

// The program never forgets a disk number; tests that rebuild the drive table between cases
// start over with this.
void ClearDiskNumberCache();

}  // namespace quvo
