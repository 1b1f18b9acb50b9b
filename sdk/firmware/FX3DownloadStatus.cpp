// The names of the FX3 download results.
#include "FX3DownloadStatus.h"

// The entries follow the enum's values 0 to 9 in order, so static_cast<int>(status) indexes its
// name. A new status needs its name added at the matching position and the size raised.
const std::array<std::string, 10> FX3DownloadStatusNames = {"SUCCESS",
                                                            "FAILED",
                                                            "INVALID_MEDIA_TYPE",
                                                            "INVALID_FWSIGNATURE",
                                                            "DEVICE_CREATE_FAILED",
                                                            "INCORRECT_IMAGE_LENGTH",
                                                            "INVALID_FILE",
                                                            "SPI_FLASH_ERASE_FAILED",
                                                            "CORRUPT_FIRMWARE_IMAGE_FILE",
                                                            "I2C_EEPROM_UNKNOWN_SIZE"};
