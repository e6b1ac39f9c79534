#!/usr/bin/env bash
# Writes the reference tables of this folder (see README.md) with PROJ (Debian package proj-bin, PROJ 9.1.1
# when they were made). PROJ is only the source of these numbers; nothing in the build uses it. Run from this
# folder:
#   bash make_tables.sh
set -euo pipefail
export LC_ALL=C

# UTM, International 1924 ellipsoid: a lattice of eastings and northings per zone, in both hemispheres.
# Columns: zone, hemisphere (N or S), easting and northing as given to PROJ (S: PROJ's +south northing), then
# PROJ's latitude and longitude (degrees, east positive, in -180..180).
eastings="500000 499000 480000 450000 400000 320000 250000 166000 100000 550000 680000 834000 900000"
northings="100000 1100000 2500000 4200000 5500000 6650000 7800000 8900000 9300000"
{
  echo "# zone hemisphere easting northing latitude longitude"
  for zone in 1 29 30 31 59 60; do
    for hemisphere in N S; do
      south=""
      [ "$hemisphere" = S ] && south="+south"
      for n in $northings; do
        [ "$hemisphere" = S ] && n=$((10000000 - n))
        for e in $eastings; do
          ll=$(echo "$e $n" | invproj -f "%.12f" +proj=utm +zone=$zone $south +ellps=intl)
          set -- $ll
          echo "$zone $hemisphere $e $n $2 $1"
        done
      done
    done
  done
} > utm_intl.txt

# Portuguese military grid (Hayford-Gauss, Lisbon datum): Transverse Mercator with k 1 at 39d40'N, on the
# meridian 1 degree east of Lisbon (8d07'54.862"W), false origin 200000 m east, 300000 m north.
# Columns: easting, northing, latitude, longitude (degrees, east positive).
{
  echo "# easting northing latitude longitude"
  for n in 0 100000 300000 500000 600000; do
    for e in 0 100000 200000 300000 360000; do
      ll=$(echo "$e $n" | invproj -f "%.12f" +proj=tmerc +lat_0=39.66666666666666 +lon_0=-8.131906111111111 \
        +k=1 +x_0=200000 +y_0=300000 +ellps=intl)
      set -- $ll
      echo "$e $n $2 $1"
    done
  done
} > portuguese_military.txt

# Dutch RD: the projection alone (inverse oblique stereographic on the Bessel ellipsoid, no datum change), and
# RD New (EPSG:28992) to WGS84 (EPSG:4326) as PROJ does it (Helmert "Amersfoort to WGS 84 (4)", about 1 m).
# Columns: x, y, then Bessel latitude and longitude, then WGS84 latitude and longitude (degrees).
{
  echo "# x y bessel_latitude bessel_longitude wgs84_latitude wgs84_longitude"
  for y in 300000 350000 400000 463000 500000 550000 600000 620000; do
    for x in 10000 50000 100000 155000 200000 250000 280000; do
      bessel=$(echo "$x $y" | cs2cs -f "%.12f" +proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 \
        +k=0.9999079 +x_0=155000 +y_0=463000 +ellps=bessel +units=m +no_defs +to +proj=longlat +ellps=bessel)
      wgs=$(echo "$x $y" | cs2cs -f "%.12f" EPSG:28992 EPSG:4326)
      set -- $bessel $wgs
      echo "$x $y $2 $1 $4 $5"
    done
  done
} > rd.txt
