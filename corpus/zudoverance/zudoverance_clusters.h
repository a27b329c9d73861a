#pragma once
// Clusters counted from the lines of a zudoverance: every run of smallest ..
// largest consecutive words within the cluster horizons around the hit that
// crosses no boundary at or above the stop-at level (a boundary after the last
// word is allowed), counted over the lines and kept when frequent enough,
// most frequent first; a cluster found inside a longer one (as whole words)
// is related to it both ways.
class T_WholeLinewiseHolder;
struct TConcSettingsRec32;

struct TClusterOptions {
    int smallest = 2;
    int largest = 3;
    int left = 5; // horizons in words around the hit
    int right = 5;
    int minimumFrequency = 2;
};

// The cluster options a zudoverance's settings hold (kvhub7_conc_statistics.h);
// settings that never held them (lengths 0) give the defaults above.
TClusterOptions ClusterOptionsOf(const TConcSettingsRec32& settings);
// Keeps the options in the settings, so that a stored zudoverance recomputes
// with them.
void StoreClusterOptions(TConcSettingsRec32& settings, const TClusterOptions& options);

// Fills the holder's cluster list with the options just chosen (they are kept
// in its settings); answers whether any cluster was kept and sets
// work_done.Clusters_computed and max_clusters_found (the highest frequency of
// any cluster counted, also of those below the minimum).
bool ComputeClusters(T_WholeLinewiseHolder& holder, const TClusterOptions& options);
// The same with the holder's own settings, the cluster lengths first taken
// from the hub's zudoverance settings (when it holds any).
bool ComputeClusters(T_WholeLinewiseHolder& holder);
