#include <cctype>

#include "crypto/MD5Checksum.h"
#include "disk/UsbDisk.h"

#ifndef QUVO_DEVICE_ID_SUFFIX
#error "QUVO_DEVICE_ID_SUFFIX (six decimal digits) comes from the build"
#endif

namespace quvo {

std::string MakeDeviceId(const std::string& serial) {
    static_assert(sizeof(QUVO_DEVICE_ID_SUFFIX) == 7, "the Device ID suffix has six digits");
    std::string id =
        CMD5Checksum::HexDigest(reinterpret_cast<const uint8_t*>(serial.data()), serial.size());
    id += QUVO_DEVICE_ID_SUFFIX;
    for (char& c : id) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return id;
}

void UseSerial(const std::string& serial) {
    g_usbSerial = serial;
    g_deviceId = MakeDeviceId(serial);
}

std::vector<std::string> OpenSerials(const std::string& serial) {
    // ASCII only, whatever the locale: the serial is printable ASCII.
    std::string upper = serial;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper == serial) {
        return {serial};
    }
    return {serial, upper};
}

}  // namespace quvo
