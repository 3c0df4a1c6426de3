# Two network namespaces joined by a veth pair, loopback up in each and no default route. Sourced by the
# two-host test and the LAN benchmarks.
#   veth_pair NS_A NS_B TAG ADDRESS_A ADDRESS_B    (addresses without their /24; devices TAG-va and TAG-vb)
veth_pair() {
  local na=$1 nb=$2 tag=$3
  ip netns add "$na" 2>/dev/null || return 1
  ip netns add "$nb" || return 1
  ip link add "$tag-va" type veth peer name "$tag-vb" || return 1
  ip link set "$tag-va" netns "$na"
  ip link set "$tag-vb" netns "$nb"
  ip -n "$na" addr add "$4/24" dev "$tag-va"
  ip -n "$nb" addr add "$5/24" dev "$tag-vb"
  for n in "$na" "$nb"; do ip -n "$n" link set lo up; done
  ip -n "$na" link set "$tag-va" up
  ip -n "$nb" link set "$tag-vb" up
}
