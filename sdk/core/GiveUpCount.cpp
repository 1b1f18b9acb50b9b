// This thread's count of requests that gave up.
#include "GiveUpCount.h"

namespace {

thread_local uint64_t giveUps = 0;

}  // namespace

uint64_t GiveUpCount::Now() { return giveUps; }

void GiveUpCount::Add() { ++giveUps; }

GiveUpCount::Kept::Kept() : count(giveUps) {}

GiveUpCount::Kept::~Kept() { giveUps = count; }
