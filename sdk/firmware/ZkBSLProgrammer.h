// The bootloader programmers of the microcontroller modules' two protocols; created by the flashing operations.
#pragma once

class ZkBSLProgrammerRevA {};
class ZkBSLProgrammerRevB {};
