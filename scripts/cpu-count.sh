#!/bin/sh
# How many build jobs to run at once: the processors this process may use,
# but no more than the machine's physical cores (hyper-threads and CPUs a
# virtual machine only shares add little to a compile) nor the CPU quota of
# its control group, when one is set. At least 1.
n=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)

cores=$(awk -F: '/^physical id/ { p = $2 } /^core id/ { print p ":" $2 }' /proc/cpuinfo 2>/dev/null | sort -u | wc -l)
[ "${cores:-0}" -gt 0 ] && [ "$cores" -lt "$n" ] && n=$cores

quota=""
if [ -r /sys/fs/cgroup/cpu.max ]; then                    # cgroup v2: "max 100000" or "200000 100000"
  read -r q p < /sys/fs/cgroup/cpu.max
  [ "$q" != max ] && quota=$(( (q + p - 1) / p ))
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then     # cgroup v1: -1 when unlimited
  q=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  p=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  [ "$q" -gt 0 ] && quota=$(( (q + p - 1) / p ))
fi
[ -n "$quota" ] && [ "$quota" -lt "$n" ] && n=$quota

[ "$n" -ge 1 ] 2>/dev/null || n=1
echo "$n"
