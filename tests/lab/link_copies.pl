#!/usr/bin/perl
# Replaces each file below PREFIX that is a byte-for-byte copy of a file of the same name in
# one of the FOLDERS by a link to that file. One process for the whole prefix: a guest of the
# lab runs without acceleration, where starting a program per file takes minutes.
#   link_copies.pl PREFIX FOLDER...
use strict;
use warnings;
use File::Find;

my ($prefix, @folders) = @ARGV;
my %originals;    # name -> paths
find(sub { push @{$originals{$_}}, $File::Find::name if -f $_ && !-l $_ }, @folders);

sub content {
  my ($path) = @_;
  open(my $file, '<:raw', $path) or return undef;
  local $/;
  my $bytes = <$file>;
  close($file);
  return $bytes;
}

my ($linked, $kept) = (0, 0);
my @copies;
find(sub { push @copies, $File::Find::name if -f $_ && !-l $_ }, $prefix);
for my $copy (@copies) {
  my ($name) = $copy =~ m{([^/]+)$};
  my $size = -s $copy;
  my $done = 0;
  for my $original (@{$originals{$name} || []}) {
    next if -s $original != $size;
    my $bytes = content($copy);
    next unless defined $bytes && $bytes eq (content($original) // '');
    unlink($copy) && symlink($original, $copy) or die "$copy: $!\n";
    $done = 1;
    last;
  }
  $done ? $linked++ : $kept++;
}
print "linked $linked files, kept $kept\n";
