#!/usr/bin/env perl
# check-stack.pl [options] PROGRAM.elf OBJECT.o|GRAPH.ci...
# A .COM program's stack starts at FFFCh and grows down towards the end of
# its BSS (_end). This bounds the stack the program can use from GCC's call
# graph with frame sizes (-fcallgraph-info=su writes X.ci beside each X.o):
# the deepest chain of frames from ProgramMain (and any static initialiser),
# plus a margin for what runs on the program's stack without being in the
# graph (DOS's entry, the critical-error handler, hardware interrupts and
# resident programs). It prints the program's budget and fails when the
# bound does not fit between _end and FFFCh.
#
# Options:
#   --margin N          bytes for interrupts and DOS (required)
#   --frame NAME=N      frame of a routine written in assembly (no .ci entry),
#                       its return address included, as GCC counts frames
#   --recursion NAME=N  NAME may nest N deep in itself; any other recursion,
#                       a frame GCC cannot bound (alloca), a routine without
#                       a frame or an indirect call without named targets
#                       fails the check
#   --indirect NAME=T   the indirect calls in NAME reach only T
# NAME is a function's plain name (ScanDirectory) or its symbol.
use strict;
use warnings;

my ($margin, %asmFrame, %recursion, %indirect);
my @args;
while (@ARGV) {
    my $a = shift @ARGV;
    if ($a eq '--margin') { $margin = shift @ARGV; }
    elsif ($a eq '--frame') { my ($n, $v) = split /=/, shift @ARGV; $asmFrame{$n} = $v; }
    elsif ($a eq '--recursion') { my ($n, $v) = split /=/, shift @ARGV; $recursion{$n} = $v; }
    elsif ($a eq '--indirect') { my ($n, $v) = split /=/, shift @ARGV; push @{$indirect{$n}}, $v; }
    else { push @args, $a; }
}
my ($elf, @objects) = @args;
die "usage: check-stack.pl --margin N [--frame|--recursion|--indirect NAME=...] PROGRAM.elf OBJECT.o...\n"
    unless defined $margin && defined $elf;

sub fail { print STDERR "$elf: $_[0]\n"; unlink $elf; exit 1; }

# The symbol without the file that GCC puts in front of a local one.
sub symbolOf { my ($title) = @_; $title =~ s/^.*://; return $title; }
# Whether a node is the function NAME: its symbol, or its declaration as GCC
# labels it ("void {anonymous}::ScanDirectory(int16_t)", or only
# "ScanDirectory" after link-time optimisation, "WalkJournal.constprop" for
# a clone of it) names it.
my %label;
sub names {
    my ($title, $name) = @_;
    return 1 if symbolOf($title) eq $name;
    return ($label{$title} // '') =~ /(^|[ :*&])\Q$name\E(\(|\.|$)/;
}
sub lookup {
    my ($table, $title) = @_;
    for my $name (sort keys %$table) { return $name if names($title, $name); }
    return undef;
}

# The program's functions, sections and end, from the ELF.
my (%linked, %address, %atAddress, $end);
open(my $nm, '-|', 'nm', $elf) or fail("cannot run nm");
while (<$nm>) {
    my ($value, $type, $symbol) = split;
    next unless defined $symbol;
    if ($type =~ /^[tTwW]$/) {
        $linked{$symbol} = 1;
        $address{$symbol} = $value;
        push @{$atAddress{$value}}, $symbol;
    }
    $end = hex($value) if $symbol eq '_end';
}
close $nm;
fail("no _end symbol") unless defined $end;
# Code, data and BSS: the sections loaded at 100h and above, by their flags.
my ($code, $data, $bss) = (0, 0, 0);
open(my $re, '-|', 'readelf', '-SW', $elf) or fail("cannot run readelf");
while (<$re>) {
    next unless /\]\s+\.\S+\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Z]*)/;
    my ($type, $address, $size, $flags) = ($1, hex($2), hex($3), $4);
    next unless $flags =~ /A/ && $address >= 0x100;
    if ($flags =~ /X/) { $code += $size; }
    elsif ($type eq 'NOBITS') { $bss += $size; }
    else { $data += $size; }
}
close $re;

# The call graph: nodes by title (a local function's title carries its file),
# frames of the functions defined, edges with where they are.
my (%frame, %bounded, %callees);
for my $object (@objects) {
    next if $object =~ /\.S\.o(bj)?$/;    # assembly: frames come from --frame
    (my $ci = $object) =~ s/\.o(bj)?$/.ci/;  # a .ci given as it is (a link-time one)
    open(my $in, '<', $ci) or fail("no call graph $ci (built without -fcallgraph-info=su?)");
    while (<$in>) {
        if (/^node: \{ title: "([^"]+)" label: "([^"\\]*)/) { $label{$1} //= $2; }
        if (/^node: \{ title: "([^"]+)" label: "[^"]*\\n(\d+) bytes \(([^)]*)\)"/) {
            my ($title, $size, $kind) = ($1, $2, $3);
            # COMDAT functions come from several objects: the largest counts.
            $frame{$title} = $size if !defined $frame{$title} || $size > $frame{$title};
            $bounded{$title} = ($kind eq 'static' || $kind =~ /bounded/) && ($bounded{$title} // 1);
        } elsif (/^edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"/) {
            $callees{$1}{$2} = 1;
        }
    }
    close $in;
}
# Functions by symbol: a call to a global one names only the symbol; COMDAT
# copies carry their object's file.
my %bySymbol;
for my $title (keys %frame) { push @{$bySymbol{symbolOf($title)}}, $title; }

# The deepest stack from each function, by depth-first search; a function on
# the search's path met again is recursion.
my (%worst, %onPath, @path, %recursive);
sub resolve {
    my ($title) = @_;
    return $title if defined $frame{$title};
    my $symbol = symbolOf($title);
    (my $file = $title) =~ s/:?\Q$symbol\E$//;
    # An alias (a complete-object constructor is its base-object one) is the
    # function at the same address.
    my @names = ($symbol, grep { $_ ne $symbol } @{$atAddress{$address{$symbol} // ''} // []});
    for my $name (@names) {
        return "$file:$name" if $file ne '' && defined $frame{"$file:$name"};
    }
    for my $name (@names) {
        my @copies = sort { $frame{$b} <=> $frame{$a} } @{$bySymbol{$name} // []};
        return $copies[0] if @copies;
    }
    return $title;
}
sub worst {
    my ($title) = @_;
    return $worst{$title} if defined $worst{$title};
    my $symbol = symbolOf($title);
    my $own;
    if (defined $frame{$title}) {
        fail("$symbol has a frame that GCC cannot bound") unless $bounded{$title};
        $own = $frame{$title};
    } elsif (defined(my $name = lookup(\%asmFrame, $title))) {
        $own = $asmFrame{$name};
    } else {
        fail("no frame size for $symbol (a routine in assembly needs --frame)");
    }
    my $name = lookup(\%recursion, $title);
    my $depth = 1;
    $onPath{$title} = 1;
    push @path, $symbol;
    my $deepest = 0;
    for my $callee (sort keys %{$callees{$title} // {}}) {
        my @targets;
        if ($callee eq '__indirect_call') {
            my $caller = lookup(\%indirect, $title);
            fail("$symbol makes an indirect call whose targets are not named (--indirect)")
                unless defined $caller;
            for my $target (@{$indirect{$caller}}) {
                my @found = grep { names($_, $target) } keys %frame;
                fail("no function $target for the indirect calls of $symbol") unless @found;
                push @targets, @found;
            }
        } else {
            @targets = (resolve($callee));
        }
        for my $target (@targets) {
            if ($onPath{$target}) {
                if ($target eq $title && defined $name) {
                    $depth = $recursion{$name};
                    $recursive{$name} = 1;
                    next;
                }
                fail("recursion without a bound: " . join(' -> ', @path, symbolOf($target)));
            }
            my $below = worst($target);
            $deepest = $below if $below > $deepest;
        }
    }
    pop @path;
    delete $onPath{$title};
    $worst{$title} = $depth * $own + $deepest;
    return $worst{$title};
}

my @roots = grep { $linked{symbolOf($_)} && symbolOf($_) =~ /^(_Z11ProgramMainv|_GLOBAL__sub_I_)/ }
            keys %frame;
fail("no ProgramMain in the call graph") unless grep { symbolOf($_) eq '_Z11ProgramMainv' } @roots;
my $graph = 0;
for my $root (@roots) { my $w = worst($root); $graph = $w if $w > $graph; }
for my $name (sort keys %recursion) { fail("no recursion through $name") unless $recursive{$name}; }

my $bound = $graph + $margin;
my $room = 0xFFFC - $end - $bound;
sub grouped { my $n = reverse shift; $n =~ s/(\d{3})(?=\d)/$1,/g; return scalar reverse $n; }
(my $program = $elf) =~ s{.*/}{};
$program =~ s/\.elf$/.COM/;
printf "%s: code %s, data %s, BSS %s, stack bound %s (%s in calls, %s for interrupts and DOS), room left %s bytes\n",
    $program, grouped($code), grouped($data), grouped($bss),
    grouped($bound), grouped($graph), grouped($margin), grouped($room);
fail(sprintf("program and data end at %04Xh; with a stack bound of %d bytes below FFFCh they are %d bytes too big",
             $end, $bound, -$room)) if $room < 0;
