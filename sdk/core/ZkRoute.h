// The route object of the route-YAML functions; this platform never creates one.
#pragma once

class ZkRoute {};
